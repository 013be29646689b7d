cmake_minimum_required(VERSION 3.22)
# Removes libraries from a linked binary's needed list, after proving each removal right:
#
#   cmake -DBINARY=file -DSONAMES="libz.so.1;..." -DPATCHELF=... -DNM=... -DCOMPILER=... -P DropUnusedLibraries.cmake
#
# The build stops, naming the library, when one is not among the binary's needed libraries (a
# new soname would otherwise leave the record in place without a word), or when the binary's
# own undefined symbols include one the library defines (the kept code calls it after all).
# The second check is the one that matters: a wrong removal need not fail at load, since libpng
# and FreeType load zlib for themselves and its symbols would still bind through them.
foreach(variable BINARY SONAMES PATCHELF NM COMPILER)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "DropUnusedLibraries.cmake needs -D${variable}=...")
    endif()
endforeach()

# Dynamic symbols by name, without their versions (inflate@ZLIB_1.2.0, inflate@@ZLIB_1.2.0).
function(dynamic_symbols file selection out)
    execute_process(COMMAND ${NM} -D ${selection} --format=just-symbols "${file}"
                    OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} cannot list the dynamic symbols of ${file}")
    endif()
    string(REGEX REPLACE "@[^\n]*" "" text "${text}")
    string(REPLACE "\n" ";" symbols "${text}")
    list(FILTER symbols EXCLUDE REGEX "^$")
    set(${out} ${symbols} PARENT_SCOPE)
endfunction()

get_filename_component(name "${BINARY}" NAME)
execute_process(COMMAND ${PATCHELF} --print-needed "${BINARY}" OUTPUT_VARIABLE needed RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${PATCHELF} cannot read the needed libraries of ${BINARY}")
endif()
string(REPLACE "\n" ";" needed "${needed}")
list(FILTER needed EXCLUDE REGEX "^$")
dynamic_symbols("${BINARY}" --undefined-only undefined)

set(removals "")
foreach(soname IN LISTS SONAMES)
    if(NOT soname IN_LIST needed)
        list(JOIN needed ", " needed_text)
        message(FATAL_ERROR "${name} does not need ${soname} (it needs ${needed_text}): "
                            "the list of libraries to drop from it is out of date")
    endif()
    execute_process(COMMAND ${COMPILER} -print-file-name=${soname} OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${library}" OR NOT EXISTS "${library}")
        message(FATAL_ERROR "cannot find ${soname}, which ${name} is to stop recording, to check that it uses none of it")
    endif()
    dynamic_symbols("${library}" --defined-only defined)
    set(used "")
    foreach(symbol IN LISTS undefined)
        if(symbol IN_LIST defined)
            list(APPEND used ${symbol})
        endif()
    endforeach()
    if(used)
        list(JOIN used ", " used_text)
        message(FATAL_ERROR "${name} uses ${soname} (${used_text}): it must stay among its needed libraries")
    endif()
    list(APPEND removals --remove-needed ${soname})
endforeach()

execute_process(COMMAND ${PATCHELF} ${removals} "${BINARY}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${PATCHELF} could not remove ${SONAMES} from ${BINARY}")
endif()
