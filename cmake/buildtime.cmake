# What keeps a clean build short: a fast linker, QtCore parsed once for every target, each
# library compiled as a few large files and the tests' own code compiled without optimisation.

# lld, else gold: both link the hundred-odd Qt programs with their debug info in about a third of
# the default linker's time. A toolchain that has neither keeps its default.
include(CheckCXXSourceCompiles)
foreach(linker lld gold)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${linker})
    check_cxx_source_compiles("int main() { return 0; }" OSTREL_LINKS_WITH_${linker})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(OSTREL_LINKS_WITH_${linker})
        add_link_options(-fuse-ld=${linker})
        break()
    endif()
endforeach()

# Every library and program here includes QtCore, and each test all of it through QtTest: it is
# compiled once into a precompiled header that the others reuse. Only QtCore goes in, because its
# headers do not depend on which other Qt modules a target links (QtTest's and QtQml's do), and
# every Qt target has QtCore's include folders and definitions.
# A header that no longer fits the flags is reported rather than silently parsed again.
add_compile_options(-Winvalid-pch)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/precompiled.cpp CONTENT "")
# A header is only valid with the optimisation it was made with: one for the build's own flags, one
# for the tests' unoptimised programs.
foreach(header ostrel_precompiled ostrel_precompiled_unoptimised)
    add_library(${header} OBJECT ${PROJECT_BINARY_DIR}/precompiled.cpp)
    set_target_properties(${header} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${header} PRIVATE Qt5::Core)
    target_precompile_headers(${header} PRIVATE <QtCore/QtCore>)
endforeach()
set(OSTREL_UNOPTIMISED -O0)
target_compile_options(ostrel_precompiled_unoptimised PRIVATE ${OSTREL_UNOPTIMISED})

# Makes every C++ target below dir that links Qt or the project's libraries reuse the precompiled
# QtCore (the compiled resource and QML trees are left out: they hardly include a Qt header), and
# compiles each static library's sources together in batches, so that the Qt headers they share
# are parsed once per batch, not once per file.
function(ostrel_shorten_build dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" AND libraries MATCHES "Qt5::|ostrel_"
                AND NOT target MATCHES "^ostrel_(precompiled.*|resources|qml)$")
            get_target_property(options ${target} COMPILE_OPTIONS)
            if(options MATCHES "${OSTREL_UNOPTIMISED}")
                target_precompile_headers(${target} REUSE_FROM ostrel_precompiled_unoptimised)
            else()
                target_precompile_headers(${target} REUSE_FROM ostrel_precompiled)
            endif()
            # Loading the header costs more than the generated resource data and most moc
            # collections (empty for a test whose one class sits in its .cpp) take to compile.
            get_target_property(sources ${target} SOURCES)
            list(FILTER sources INCLUDE REGEX "/qrc_[^/]*\\.cpp$")
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${sources} ${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
        if(type STREQUAL "STATIC_LIBRARY")
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        endif()
    endforeach()
    get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(folder ${folders})
        ostrel_shorten_build(${folder})
    endforeach()
endfunction()
