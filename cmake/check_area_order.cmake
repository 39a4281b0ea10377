# Keeps the game's areas one-way: a file in src/<area>/ includes only its own area, a lower area or
# the platform layer, and the platform layer includes none of the game. The order is the table in
# the README's "Layout" section; a new folder under src/ has to take its place in both.
#
#   cmake -DSOURCE_DIR=<folder holding src/> -P check_area_order.cmake
#
# Every include against the order is printed as "<file>: includes <header> (<area> is above
# <area>)", and the script fails when there is one.

# Lowest first: an area may include those before it, never those after it.
set(AREA_ORDER track garage menus ads rewards run online scenes app)

if(SOURCE_DIR)
    get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
endif()
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_area_order: pass -DSOURCE_DIR=<folder holding src/>")
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
list(SORT sources)
set(violations 0)
foreach(file ${sources})
    string(REGEX MATCH "^src/([^/]+)/" _ "${file}")
    set(area "${CMAKE_MATCH_1}")
    if(area STREQUAL "")
        continue()  # a file straight under src/ belongs to no area
    endif()
    if(area STREQUAL "platform")
        set(rank -1)
    else()
        list(FIND AREA_ORDER "${area}" rank)
        if(rank EQUAL -1)
            message("${file}: src/${area} has no place in the area order (cmake/check_area_order.cmake, README \"Layout\")")
            math(EXPR violations "${violations} + 1")
            continue()
        endif()
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
        string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
        set(header "${CMAKE_MATCH_1}")
        if(NOT header MATCHES "^([^/]+)/")
            continue()  # a header of the same folder
        endif()
        set(target "${CMAKE_MATCH_1}")
        if(target STREQUAL "platform" OR target STREQUAL area)
            continue()
        endif()
        list(FIND AREA_ORDER "${target}" target_rank)
        if(target_rank EQUAL -1)
            continue()  # not an area of ours (a generated or a third-party header)
        endif()
        if(rank EQUAL -1 OR target_rank GREATER rank)
            if(rank EQUAL -1)
                message("${file}: includes ${header} (the platform layer includes no game code)")
            else()
                message("${file}: includes ${header} (${target} is above ${area})")
            endif()
            math(EXPR violations "${violations} + 1")
        endif()
    endforeach()
endforeach()

if(violations GREATER 0)
    message(FATAL_ERROR "${violations} includes against the area order")
endif()
list(LENGTH sources count)
message("${count} files keep the area order")
