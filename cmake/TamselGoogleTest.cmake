# GoogleTest and GoogleMock: the system's packages when present, else fetched sources.
find_package(GTest 1.10 CONFIG QUIET)
if(NOT GTest_FOUND)
    include(FetchContent)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    FetchContent_Declare(googletest
        URL https://github.com/google/googletest/archive/refs/tags/v1.14.0.tar.gz
        URL_HASH SHA256=8ad598c73ad796e0d8280b082cebd82a630d73e73cd3c70057938a6501bba5d7
        DOWNLOAD_EXTRACT_TIMESTAMP ON)
    FetchContent_MakeAvailable(googletest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
endif()
include(GoogleTest)

# tamsel_add_gtest(NAME SOURCES file... [LIBRARIES target...] [INTERNALS])
# One test executable; each of its tests becomes a CTest test of its own. INTERNALS: it
# reaches into the facade's internals, which a shared facade does not export, so it is
# built with the static libraries only (tests of an internal part that link the part's own
# objects, as the runtime's do, need no such mark).
function(tamsel_add_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "INTERNALS" "" "SOURCES;LIBRARIES")
    if(arg_INTERNALS AND TAMSEL_FACADE_SHARED)
        return()
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE
        ${arg_LIBRARIES} tamsel_internal tamsel_test_support GTest::gmock GTest::gtest_main)
    tamsel_target_options(${name})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
