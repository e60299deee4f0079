# nlohmann-json is header-only and the same for every target, but its package
# lives among the build machine's headers. Cross builds see only its own
# folder, through a link, never the rest of /usr/include.
find_path(TESSLY_NLOHMANN_JSON_ROOT nlohmann/json.hpp
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(dir ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${dir})
if(NOT EXISTS ${dir}/nlohmann)
  file(CREATE_LINK ${TESSLY_NLOHMANN_JSON_ROOT}/nlohmann ${dir}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
unset(dir)
