# Builds the consumer project (this folder) and runs its tests, as a host's build would:
#
#   cmake -DBINARY_DIR=<folder> -DGENERATOR=<generator> [-DJOBS=<n>]
#         [-DOPTIONS=<-D...;-D...>] -P RunConsumer.cmake
#
# OPTIONS are the consumer's cache settings: CMAKE_PREFIX_PATH for find_package, or
# TAMSEL_SOURCE_DIR for add_subdirectory. The test suite runs it under CTest (tests/ adds
# the tests consumer.find_package and consumer.add_subdirectory, label consumer).
if(NOT JOBS)
    set(JOBS 4)
endif()
foreach(step configure build test)
    if(step STREQUAL "configure")
        set(command ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${BINARY_DIR}
            -G ${GENERATOR} ${OPTIONS})
    elseif(step STREQUAL "build")
        set(command ${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${JOBS})
    else()
        set(command ${CMAKE_CTEST_COMMAND} --test-dir ${BINARY_DIR} --output-on-failure)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "consumer: the ${step} step failed (${result})")
    endif()
endforeach()
