# Install rules of the C interface, included by cmake/TamselInstall.cmake (which defines the
# export set ${tamsel_export}, tamsel_install_libraries and the pkg-config prefix):
#
#   libtamsel.so.0 (CInterface), its link libtamsel.so (Development)   TamselFacade::CShared
#   libtamsel.a, from a static build only (Development)                TamselFacade::C
#   tamsel.pc, for `pkg-config --cflags --libs tamsel` (Development)
#
# The header, <TamselFacade/tamsel.h>, goes with the other public headers.

set_target_properties(TamselFacade_C PROPERTIES EXPORT_NAME C)
set_target_properties(TamselFacade_CShared PROPERTIES EXPORT_NAME CShared)

# A static build's libtamsel.a needs the static facade beside it; a shared build has no use
# for one, and leaving it out keeps a prefix that holds both kinds consistent.
set(tamsel_c_targets TamselFacade_CShared)
if(NOT TAMSEL_FACADE_SHARED)
    list(APPEND tamsel_c_targets TamselFacade_C)
elseif(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    # A shared build's libtamsel.so finds the facade's and the core's shared libraries beside
    # it wherever the prefix goes; in a system folder the loader finds them anyway.
    set_target_properties(TamselFacade_CShared PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
tamsel_install_libraries(CInterface ${tamsel_c_targets})

# `pkg-config --static --libs tamsel` links libtamsel.a: after it the static facade, the core
# (when the package installs one) and the C++ runtime, which a C compiler driver leaves out.
set(TAMSEL_C_PC_LIBS_PRIVATE "${TAMSEL_PC_LIBS}")
set(tamsel_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    list(REMOVE_ITEM tamsel_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
foreach(library IN LISTS tamsel_cxx_runtime)
    string(APPEND TAMSEL_C_PC_LIBS_PRIVATE " -l${library}")
endforeach()
string(APPEND TAMSEL_C_PC_LIBS_PRIVATE " -pthread")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tamsel.pc.in ${PROJECT_BINARY_DIR}/tamsel.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tamsel.pc INPUT ${PROJECT_BINARY_DIR}/tamsel.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/tamsel.pc
    DESTINATION ${TAMSEL_INSTALL_PKGCONFIGDIR}
    COMPONENT Development)
