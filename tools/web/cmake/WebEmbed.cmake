# web_embed(TARGET FUNCTION BASE_DIR FILE...): compiles the files (paths
# relative to BASE_DIR, or absolute) into TARGET, as the table that
#   std::span<const web::EmbeddedFile> FUNCTION();
# returns (declare it yourself). Each is served at "/" followed by its file
# name; the media type comes from its extension. Rebuilt when a file changes.
function(web_embed target function base_dir)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/web_embed_files.cmake)
    set(files)
    foreach(f IN LISTS ARGN)
        if(NOT IS_ABSOLUTE ${f})
            set(f ${base_dir}/${f})
        endif()
        list(APPEND files ${f})
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
    string(REPLACE ";" "|" joined "${files}")
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${function} "-DFILES=${joined}" -P ${script}
        DEPENDS ${files} ${script}
        COMMENT "Embedding the web files of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()
