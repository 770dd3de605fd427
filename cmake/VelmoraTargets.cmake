# Per-target settings shared by the project's own targets.

# velmora_harden(TARGET): applies the sanitizer chosen with -DVELMORA_SANITIZE to one target, once.
function(velmora_harden target)
    get_target_property(done ${target} VELMORA_HARDENED)
    if(VELMORA_SANITIZE AND NOT done)
        target_compile_options(${target} PRIVATE -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer)
        # Debian's compiler driver links with --as-needed, except when a sanitizer is on. Without
        # it every library named on the link line is loaded, and in another order: the minizip
        # that QtWebEngine brings then comes before QuaZip and takes the calls QuaZip makes to its
        # own copy of the same functions. The sanitized programs link as the plain ones do.
        target_link_options(${target} PRIVATE -fsanitize=${VELMORA_SANITIZE} LINKER:--as-needed)
        set_target_properties(${target} PROPERTIES VELMORA_HARDENED TRUE)
    endif()
endfunction()

# velmora_harden_everything(): applies velmora_harden to every target that compiles or links code
# anywhere in the build, so that no program or library links sanitized code without the runtime
# (test helpers and test support libraries included). Called once, after every folder was added.
function(velmora_harden_everything)
    set(folders ${CMAKE_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
                velmora_harden(${target})
            endif()
        endforeach()
    endwhile()
endfunction()

# velmora_add_run_target(NAME): a target that builds what the run command runs and nothing else:
# every program, shared library, plug-in and shipped file outside tests/ and bench/ (the program,
# its plug-ins, resource.dat and what lies beside them in the application folder, and the cloud
# emulator). Called once, after every folder was added.
function(velmora_add_run_target name)
    add_custom_target(${name})
    set(folders ${CMAKE_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        if(folder MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
            continue()
        endif()
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
            if(target STREQUAL name OR excluded)
                continue()
            endif()
            if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|UTILITY)$")
                add_dependencies(${name} ${target})
            endif()
        endforeach()
    endwhile()
endfunction()

# velmora_ship(SOURCE DEST): copies a file that ships beside the program into the application folder
# (DEST is relative to it) at build time, whenever the source changes.
function(velmora_ship source dest)
    get_filename_component(abs ${source} ABSOLUTE)
    set(out ${VELMORA_APP_DIR}/${dest})
    string(MAKE_C_IDENTIFIER "ship_${dest}" tgt)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
        DEPENDS ${abs}
        COMMENT "Shipping ${dest}")
    add_custom_target(${tgt} ALL DEPENDS ${out})
endfunction()

# velmora_add_subfolders(): adds every sub-folder of the current source folder that has a
# CMakeLists.txt, in name order (stand-ins under platform/ and their tests).
function(velmora_add_subfolders)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT entries)
    foreach(entry ${entries})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
            add_subdirectory(${entry})
        endif()
    endforeach()
endfunction()
