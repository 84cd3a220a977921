# The page: built by Vite into the resource directory, then packed into the
# binary as a brotli-compressed, sorted asset table.
find_program(NODE_EXECUTABLE node REQUIRED)
set(TESSORIC_WEB_SRC ${CMAKE_SOURCE_DIR}/web)
set(TESSORIC_WEB_OUT ${TESSORIC_SHARE_DIR}/web)
set(TESSORIC_GENERATED ${CMAKE_BINARY_DIR}/generated)

file(GLOB_RECURSE TESSORIC_WEB_INPUTS CONFIGURE_DEPENDS
    ${TESSORIC_WEB_SRC}/src/*
    ${TESSORIC_WEB_SRC}/public/*)
list(APPEND TESSORIC_WEB_INPUTS
    ${TESSORIC_WEB_SRC}/index.html
    ${TESSORIC_WEB_SRC}/package-lock.json
    ${TESSORIC_WEB_SRC}/vite.config.ts)

add_custom_command(
    OUTPUT ${TESSORIC_WEB_OUT}/index.html
    COMMAND ${NODE_EXECUTABLE} ${TESSORIC_WEB_SRC}/node_modules/vite/bin/vite.js build
            --logLevel warn --outDir ${TESSORIC_WEB_OUT} --emptyOutDir
    WORKING_DIRECTORY ${TESSORIC_WEB_SRC}
    DEPENDS ${TESSORIC_WEB_INPUTS}
    COMMENT "Building the page with Vite"
    VERBATIM)

add_custom_command(
    OUTPUT ${TESSORIC_GENERATED}/asset_table.cpp ${TESSORIC_GENERATED}/asset_blob.bin
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_assets.mjs
            ${TESSORIC_WEB_OUT} ${TESSORIC_GENERATED}
    DEPENDS ${TESSORIC_WEB_OUT}/index.html ${CMAKE_SOURCE_DIR}/tools/gen_assets.mjs
    COMMENT "Packing the page into the asset table"
    VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/cmake/asset_blob.S.in ${TESSORIC_GENERATED}/asset_blob.S @ONLY)
set_source_files_properties(${TESSORIC_GENERATED}/asset_blob.S PROPERTIES
    OBJECT_DEPENDS ${TESSORIC_GENERATED}/asset_blob.bin)

add_library(tessoric_assets STATIC
    ${TESSORIC_GENERATED}/asset_table.cpp
    ${TESSORIC_GENERATED}/asset_blob.S)
target_link_libraries(tessoric_assets PUBLIC tessoric_shell)
add_custom_target(web_page DEPENDS ${TESSORIC_WEB_OUT}/index.html)
