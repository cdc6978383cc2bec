# What keeps a clean build short.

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
