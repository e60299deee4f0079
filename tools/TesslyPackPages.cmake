# tessly_pack_pages(<target> ROOTS <dir> [PREFIX </path>] [<dir> [PREFIX </path>]]...
#                   [STYLE literal|array] [ACCESSOR <name>])
#
# Makes the static library <target>: every file under the roots, Brotli-packed
# into one constant AssetTable, reached through `const tessly::AssetTable&
# tessly::<name>()` (default `embedded_page_set`, declared in
# context/asset_table.h). A file's key is the root's PREFIX (default: none),
# "/", then its path below the root, e.g.
#
#   tessly_pack_pages(tessly_web_pages ROOTS ${PROJECT_SOURCE_DIR}/web
#                                            ${PROJECT_SOURCE_DIR}/tests/e2e/pages PREFIX /_test)
#
# serves web/app/index.html as "/app/index.html" and tests/e2e/pages/a.html as
# "/_test/a.html". Two files with one key fail the build. A root that does not
# exist yet packs as empty; the table is rebuilt when a file under a root is
# added, removed or changed.
set(TESSLY_HOST_PACK_PAGES "" CACHE FILEPATH
    "tessly_pack_pages built for the build machine (needed only when cross-compiling)")

function(tessly_pack_pages target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "STYLE;ACCESSOR" "ROOTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessly_pack_pages(${target}): unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_STYLE)
    # MSVC caps string literals at 64 KiB.
    if(MSVC)
      set(arg_STYLE array)
    else()
      set(arg_STYLE literal)
    endif()
  endif()
  if(NOT arg_ACCESSOR)
    set(arg_ACCESSOR embedded_page_set)
  endif()
  if(CMAKE_CROSSCOMPILING)
    if(NOT TESSLY_HOST_PACK_PAGES)
      message(FATAL_ERROR "Cross-compiling: set TESSLY_HOST_PACK_PAGES to a tessly_pack_pages built for this machine")
    endif()
    set(packer ${TESSLY_HOST_PACK_PAGES})
    set(packer_dep ${TESSLY_HOST_PACK_PAGES})
  else()
    set(packer $<TARGET_FILE:tessly_pack_pages>)
    set(packer_dep tessly_pack_pages)
  endif()

  # ROOTS holds dirs, each optionally followed by PREFIX </path>.
  set(root_args)
  set(inputs)
  set(listing)
  list(LENGTH arg_ROOTS count)
  set(i 0)
  while(i LESS count)
    list(GET arg_ROOTS ${i} dir)
    math(EXPR i "${i} + 1")
    if(dir STREQUAL "PREFIX")
      message(FATAL_ERROR "tessly_pack_pages(${target}): PREFIX without a folder before it")
    endif()
    set(prefix "/")
    if(i LESS count)
      list(GET arg_ROOTS ${i} word)
      if(word STREQUAL "PREFIX")
        math(EXPR next "${i} + 1")
        if(NOT next LESS count)
          message(FATAL_ERROR "tessly_pack_pages(${target}): PREFIX needs a path")
        endif()
        list(GET arg_ROOTS ${next} prefix)
        math(EXPR i "${i} + 2")
      endif()
    endif()
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # Watched even while missing, so the first file under it reconfigures.
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
    if(IS_DIRECTORY "${dir}")
      list(APPEND root_args --root "${dir}" "${prefix}")
      list(APPEND inputs ${files})
    else()
      message(STATUS "tessly_pack_pages(${target}): ${dir} does not exist; packing nothing from it")
    endif()
    string(APPEND listing "${dir} ${prefix}\n")
    foreach(f IN LISTS files)
      string(APPEND listing "${f}\n")
    endforeach()
  endwhile()

  # The listing changes when a file is removed or renamed; depending on it
  # reruns the packer then (a shorter DEPENDS list alone would not).
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(CONFIGURE OUTPUT ${work}/inputs.txt CONTENT "${listing}" @ONLY)

  set(source ${work}/${target}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${packer} --output ${source} --style ${arg_STYLE} --accessor ${arg_ACCESSOR} ${root_args}
    DEPENDS ${inputs} ${work}/inputs.txt ${packer_dep}
    COMMENT "Packing page set ${target}"
    VERBATIM)
  add_library(${target} STATIC ${source})
  target_link_libraries(${target} PUBLIC tessly_context)
endfunction()
