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

# Packs the files of `page_dir` into the static library `target`: a sorted
# table of brotli-compressed entries and one blob, generated into `out_dir`.
function(tessoric_asset_library target page_dir out_dir)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "COMMENT" "DEPENDS")
    set(TESSORIC_GENERATED ${out_dir}) # read by asset_blob.S.in
    add_custom_command(
        OUTPUT ${out_dir}/asset_table.cpp ${out_dir}/asset_blob.bin
        COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_assets.mjs ${page_dir} ${out_dir}
        DEPENDS ${ARG_DEPENDS} ${CMAKE_SOURCE_DIR}/tools/gen_assets.mjs
        COMMENT "${ARG_COMMENT}"
        VERBATIM)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/asset_blob.S.in ${out_dir}/asset_blob.S @ONLY)
    set_source_files_properties(${out_dir}/asset_blob.S PROPERTIES OBJECT_DEPENDS ${out_dir}/asset_blob.bin)
    add_library(${target} STATIC ${out_dir}/asset_table.cpp ${out_dir}/asset_blob.S)
    target_link_libraries(${target} PUBLIC tessoric_shell)
endfunction()

tessoric_asset_library(tessoric_assets ${TESSORIC_WEB_OUT} ${TESSORIC_GENERATED}
    DEPENDS ${TESSORIC_WEB_OUT}/index.html
    COMMENT "Packing the page into the asset table")
add_custom_target(web_page DEPENDS ${TESSORIC_WEB_OUT}/index.html)

# The default window icon, drawn once at build time and embedded as raw pixels.
add_custom_command(
    OUTPUT ${TESSORIC_GENERATED}/window_icon.rgba
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_window_icon.mjs ${TESSORIC_GENERATED}/window_icon.rgba
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_window_icon.mjs
    COMMENT "Drawing the window icon"
    VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/cmake/window_icon.S.in ${TESSORIC_GENERATED}/window_icon.S @ONLY)
set_source_files_properties(${TESSORIC_GENERATED}/window_icon.S PROPERTIES OBJECT_DEPENDS ${TESSORIC_GENERATED}/window_icon.rgba)
target_sources(tessoric_shell PRIVATE ${TESSORIC_GENERATED}/window_icon.S)
