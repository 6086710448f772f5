#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace CoreEngineTesting {

/// A fresh directory under the system's temporary directory, removed with everything in it
/// when the object goes.
class TempDirectory {
public:
    TempDirectory() {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = base / ("tamsel-core-" + std::to_string(random()) + "-" +
                                           std::to_string(counter++));
            if (std::filesystem::create_directory(candidate)) {
                mPath = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary directory");
    }

    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return mPath; }

    /// Writes `content` byte for byte to the file `name` in the directory; returns its path.
    std::string write(const std::string& name, std::string_view content) const {
        const auto file = mPath / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + file.string());
        }
        return file.string();
    }

private:
    std::filesystem::path mPath;
};

}  // namespace CoreEngineTesting
