# Run by CPack after it made the Debian packages (CPACK_POST_BUILD_SCRIPTS), for what CPack
# 3.25 cannot do itself and Debian's own tools (dh_strip, dh_gencontrol) would:
#   - the Multi-Arch field, from CPACK_TAMSEL_MULTIARCH ("package=same|foreign"; a package's
#     -dbgsym is "same", its files being in per-architecture paths);
#   - no .comment section (the compilers' names) in the ELF files, which CPack's stripping
#     keeps;
#   - a -dbgsym package's documentation folder as a link to its package's, as debhelper
#     makes it, and md5sums with paths in the package (CPack's have the build folder's).
# Each package is unpacked, changed and built again with dpkg-deb.

find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(OBJCOPY NAMES objcopy REQUIRED)

function(remove_comment_sections tree)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK ${tree}/${file})
            file(READ ${tree}/${file} magic LIMIT 4 HEX)
            if(magic STREQUAL "7f454c46")
                execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${tree}/${file}
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endif()
    endforeach()
endfunction()

function(write_md5sums tree)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    list(SORT files)
    set(sums "")
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK ${tree}/${file})
            file(MD5 ${tree}/${file} sum)
            string(APPEND sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
endfunction()

foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package_file MATCHES "\\.d?deb$")
        continue()
    endif()
    execute_process(COMMAND ${DPKG_DEB} --field ${package_file} Package
        OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "-dbgsym$" "" owner "${package}")
    set(multiarch)
    foreach(entry IN LISTS CPACK_TAMSEL_MULTIARCH)
        if(entry MATCHES "^(.+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL owner)
            set(multiarch ${CMAKE_MATCH_2})
        endif()
    endforeach()
    if(multiarch AND NOT package STREQUAL owner)
        set(multiarch same)
    endif()

    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/finish/${package})
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}/finish)
    execute_process(COMMAND ${DPKG_DEB} --raw-extract ${package_file} ${tree}
        COMMAND_ERROR_IS_FATAL ANY)
    if(multiarch)
        file(READ ${tree}/DEBIAN/control control)
        string(REGEX REPLACE "\nMulti-Arch: [^\n]*" "" control "${control}")
        string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*)" "\\1\\2\nMulti-Arch: ${multiarch}"
            control "${control}")
        file(WRITE ${tree}/DEBIAN/control "${control}")
        message(STATUS "${package}: Multi-Arch: ${multiarch}")
    endif()
    if(package STREQUAL owner)
        remove_comment_sections(${tree})
    else()
        file(MAKE_DIRECTORY ${tree}/usr/share/doc)
        file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${package} SYMBOLIC)
    endif()
    write_md5sums(${tree})
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${package_file}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
