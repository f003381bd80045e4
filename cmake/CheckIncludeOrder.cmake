# Run by the build (see jexo_check_include_order in Layers.cmake):
#   cmake -DRULES=<rules file> -DSOURCE_ROOT=<project root> -DSTAMP=<stamp> -P CheckIncludeOrder.cmake
# Reads every checked file's quoted includes and fails, listing each offending
# line, when one names a header of a folder that the file's folder may not
# include. Includes that are neither in the tree nor a Designer header (system
# and library headers written in quotes) are left alone.
cmake_minimum_required(VERSION 3.25)
include(${RULES})

set(faults)
foreach(file ${files})
    file(RELATIVE_PATH relative ${SOURCE_ROOT} ${file})
    get_filename_component(own ${relative} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        get_filename_component(folder "${included}" DIRECTORY)
        set(shown "${included}")
        if(DEFINED "form_${included}")
            set(folder "${form_${included}}")
            set(shown "${included} (from ${folder})")
        elseif(NOT folder IN_LIST known_folders AND NOT EXISTS ${SOURCE_ROOT}/${included})
            continue()
        endif()
        if(folder STREQUAL own OR folder IN_LIST "allowed_${own}")
            continue()
        endif()
        list(APPEND faults "${relative} includes ${shown}: ${says_${own}}")
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " listed)
    message(FATAL_ERROR "A file includes a header of a layer above its own or outside the layers:\n"
        "  ${listed}\n"
        "Move what both need down, or hand the lower layer a callback.")
endif()
file(TOUCH ${STAMP})
