# The program's own folders are layers, one static library each (velmora_<folder>), in this order
# from the bottom up. A folder may use only folders below it, and only those it names.
set(VELMORA_LAYERS core storage account templates lessons capture evaluation app)

# velmora_layer(FOLDER [USES lower ...]): for the library velmora_<FOLDER> made in the current
# folder: links the libraries of the folders it USES (each must lie below it), and checks at every
# build that its sources include headers of no other program folder ("lessons/..." from
# templates fails the build, with the file and line named).
function(velmora_layer folder)
    cmake_parse_arguments(L "" "" "USES" ${ARGN})
    set(target velmora_${folder})
    list(FIND VELMORA_LAYERS ${folder} level)
    if(level LESS 0)
        message(FATAL_ERROR "velmora_layer: ${folder} is not one of the layers ${VELMORA_LAYERS}")
    endif()
    foreach(lower ${L_USES})
        list(FIND VELMORA_LAYERS ${lower} lowerLevel)
        if(lowerLevel LESS 0 OR NOT lowerLevel LESS level)
            message(FATAL_ERROR "velmora_layer: ${folder} may not use ${lower}, which does not lie below it")
        endif()
        target_link_libraries(${target} PUBLIC velmora_${lower})
    endforeach()
    velmora_harden(${target})

    get_target_property(sources ${target} SOURCES)
    set(checked "")
    foreach(source ${sources})
        get_filename_component(abs ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(abs MATCHES "\\.(cpp|h)$" AND EXISTS ${abs})
            list(APPEND checked ${abs})
        endif()
    endforeach()
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer)
    string(REPLACE ";" "," allowed "${folder};${L_USES}")
    string(REPLACE ";" "," layers "${VELMORA_LAYERS}")
    string(REPLACE ";" "," files "${checked}")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DLAYER=${folder} -DALLOWED=${allowed} -DLAYERS=${layers}
            -DFILES=${files} -DSTAMP=${stamp} -DROOT=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/VelmoraLayerCheck.cmake
        DEPENDS ${checked} ${CMAKE_SOURCE_DIR}/cmake/VelmoraLayerCheck.cmake
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_layer DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layer)
endfunction()
