# Layers: the one-way order of a source tree's folders. A group (the core, the
# desktop side) is a folder of the tree whose subfolders are stacked in layers,
# declared bottom to top; a file of a layer's folder may include the headers of
# its own layer's folders, of the layers below that it uses, and of the groups
# its group uses, and nothing else of the tree.

# jexo_layer_group(GROUP ROOT folder [USES group...])
#   Declares GROUP, whose layers are subfolders of ROOT (relative to the project
#   root). Every folder of the groups it uses may be included by all its layers.
function(jexo_layer_group group)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT" "USES")
    set_property(GLOBAL PROPERTY JEXO_GROUP_${group}_ROOT ${arg_ROOT})
    set_property(GLOBAL PROPERTY JEXO_GROUP_${group}_USES ${arg_USES})
    set_property(GLOBAL PROPERTY JEXO_GROUP_${group}_LAYERS)
endfunction()

# jexo_layer(GROUP LAYER FOLDERS folder... [USES layer...])
#   Declares the next layer of GROUP. It uses every layer declared before it,
#   or only those USES names and whatever they use in turn.
function(jexo_layer group layer)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FOLDERS;USES")
    get_property(layers GLOBAL PROPERTY JEXO_GROUP_${group}_LAYERS)
    if(layer IN_LIST layers)
        message(FATAL_ERROR "Layer ${layer} of ${group} is declared twice")
    endif()
    if(arg_USES)
        set(below)
        foreach(used ${arg_USES})
            if(NOT used IN_LIST layers)
                message(FATAL_ERROR
                    "Layer ${layer} of ${group} uses ${used}, which is not declared before it")
            endif()
            get_property(used_below GLOBAL PROPERTY JEXO_LAYER_${group}_${used}_BELOW)
            list(APPEND below ${used_below} ${used})
        endforeach()
        # Keep the bottom-to-top order of the declarations.
        set(ordered)
        foreach(candidate ${layers})
            if(candidate IN_LIST below)
                list(APPEND ordered ${candidate})
            endif()
        endforeach()
        set(below ${ordered})
    else()
        set(below ${layers})
    endif()
    set_property(GLOBAL APPEND PROPERTY JEXO_GROUP_${group}_LAYERS ${layer})
    set_property(GLOBAL PROPERTY JEXO_LAYER_${group}_${layer}_FOLDERS ${arg_FOLDERS})
    set_property(GLOBAL PROPERTY JEXO_LAYER_${group}_${layer}_BELOW ${below})
endfunction()

# jexo_layers(GROUP OUT): GROUP's layers, bottom to top.
function(jexo_layers group out)
    get_property(layers GLOBAL PROPERTY JEXO_GROUP_${group}_LAYERS)
    set(${out} ${layers} PARENT_SCOPE)
endfunction()

# jexo_layer_folders(GROUP LAYER OUT): the layer's folders, relative to the group's root.
function(jexo_layer_folders group layer out)
    get_property(folders GLOBAL PROPERTY JEXO_LAYER_${group}_${layer}_FOLDERS)
    set(${out} ${folders} PARENT_SCOPE)
endfunction()

# jexo_layer_below(GROUP LAYER OUT): the layers LAYER uses, bottom to top.
function(jexo_layer_below group layer out)
    get_property(below GLOBAL PROPERTY JEXO_LAYER_${group}_${layer}_BELOW)
    set(${out} ${below} PARENT_SCOPE)
endfunction()

# jexo_layer_of(GROUP FOLDER OUT): the layer FOLDER belongs to.
function(jexo_layer_of group folder out)
    jexo_layers(${group} layers)
    foreach(layer ${layers})
        jexo_layer_folders(${group} ${layer} folders)
        if(folder IN_LIST folders)
            set(${out} ${layer} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "Folder ${folder} is in none of the ${group} layers")
endfunction()

# jexo_layers_included(GROUP OUT FILE...): the layers of GROUP whose folders
# the files include, bottom to top; for the programs that link what they use.
function(jexo_layers_included group out)
    get_property(root GLOBAL PROPERTY JEXO_GROUP_${group}_ROOT)
    jexo_layers(${group} layers)
    set(included)
    foreach(file ${ARGN})
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${root}/")
        foreach(line ${lines})
            string(REGEX REPLACE "^[^\"]*\"${root}/(.*)/[^/]*\".*$" "\\1" folder "${line}")
            list(APPEND included ${folder})
        endforeach()
    endforeach()
    set(found)
    foreach(layer ${layers})
        jexo_layer_folders(${group} ${layer} folders)
        foreach(folder ${folders})
            if(folder IN_LIST included)
                list(APPEND found ${layer})
                break()
            endif()
        endforeach()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# jexo_check_include_order(GROUP TARGET)
#   Adds the custom target TARGET, which runs CheckIncludeOrder.cmake over the
#   .cpp and .h files of GROUP's folders whenever one of them changes and fails
#   the build, naming each file, what it includes and what its folder may
#   include, when a file includes a header of a folder its layer does not use.
#   A header compiled from a Designer file (ui_X.h) belongs to the folder of X.ui.
function(jexo_check_include_order group target)
    get_property(root GLOBAL PROPERTY JEXO_GROUP_${group}_ROOT)
    get_property(used_groups GLOBAL PROPERTY JEXO_GROUP_${group}_USES)
    # Every folder of the groups this one uses may be included by all of its layers.
    set(from_used_groups)
    foreach(used ${used_groups})
        get_property(used_root GLOBAL PROPERTY JEXO_GROUP_${used}_ROOT)
        jexo_layers(${used} used_layers)
        foreach(layer ${used_layers})
            jexo_layer_folders(${used} ${layer} folders)
            list(TRANSFORM folders PREPEND ${used_root}/)
            list(APPEND from_used_groups ${folders})
        endforeach()
    endforeach()

    set(rules "# Written by jexo_check_include_order for the ${group} layers.\n")
    string(APPEND rules "set(known_folders ${from_used_groups})\n")
    set(files)
    jexo_layers(${group} layers)
    foreach(layer ${layers})
        jexo_layer_folders(${group} ${layer} own)
        jexo_layer_below(${group} ${layer} below)
        set(allowed_folders ${from_used_groups})
        set(allowed_names ${used_groups})
        foreach(used ${below})
            jexo_layer_folders(${group} ${used} folders)
            list(APPEND allowed_names ${folders})
            list(TRANSFORM folders PREPEND ${root}/)
            list(APPEND allowed_folders ${folders})
        endforeach()
        foreach(folder ${own})
            set(siblings ${own})
            list(REMOVE_ITEM siblings ${folder})
            set(names ${allowed_names} ${siblings})
            set(sibling_folders ${siblings})
            list(TRANSFORM sibling_folders PREPEND ${root}/)
            list(JOIN names ", " says)
            if(NOT says)
                set(says "its own headers")
            endif()
            string(APPEND rules "list(APPEND known_folders ${root}/${folder})\n"
                "set(\"allowed_${root}/${folder}\" ${allowed_folders} ${sibling_folders})\n"
                "set(\"says_${root}/${folder}\" \"${folder} may include only ${says}\")\n")
            file(GLOB folder_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/${folder}/*.cpp
                ${PROJECT_SOURCE_DIR}/${root}/${folder}/*.h)
            list(APPEND files ${folder_files})
            file(GLOB forms CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/${folder}/*.ui)
            foreach(form ${forms})
                get_filename_component(form_name ${form} NAME_WE)
                string(APPEND rules "set(\"form_ui_${form_name}.h\" ${root}/${folder})\n")
            endforeach()
        endforeach()
    endforeach()
    string(APPEND rules "set(files ${files})\n")

    set(rules_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.cmake)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
    file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}" @ONLY)
    set(script ${PROJECT_SOURCE_DIR}/cmake/CheckIncludeOrder.cmake)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DRULES=${rules_file} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}
                -DSTAMP=${stamp} -P ${script}
        DEPENDS ${script} ${rules_file} ${files}
        COMMENT "Checking the include order of the ${group} layers"
        VERBATIM)
    add_custom_target(${target} DEPENDS ${stamp})
endfunction()
