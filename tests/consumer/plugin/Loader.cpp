// Loads the plugin host (a shared object that links TamselFacade) with dlopen, as an
// application loads its plugins, and runs it on a configuration file.
//
//     plugin_loader PLUGIN CONFIGURATION_FILE

#include <dlfcn.h>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: plugin_loader PLUGIN CONFIGURATION_FILE\n";
        return 2;
    }
    void* const plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::cerr << "plugin_loader: " << dlerror() << '\n';
        return 1;
    }
    using Run = int (*)(const char*);
    const auto run = reinterpret_cast<Run>(dlsym(plugin, "tamsel_plugin_run"));
    if (run == nullptr) {
        std::cerr << "plugin_loader: " << dlerror() << '\n';
        dlclose(plugin);
        return 1;
    }
    const int status = run(argv[2]);
    dlclose(plugin);
    std::cout << "plugin " << (status == 0 ? "passed" : "failed") << '\n';
    return status;
}
