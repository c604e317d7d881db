# The layers of the tree: app -> installer -> update_client -> platform. Each library exposes only its
# own folder to the targets that link it, so an include that its links do not allow fails to build.
# The folder is reached through a link under the build folder named like the folder itself, so that
# includes keep their full paths ("update_client/FileModel.hpp").
function(tolvera_include_root target folder)
    set(root "${PROJECT_BINARY_DIR}/include/${target}")
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY "${root}/${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    target_include_directories(${target} PUBLIC "${root}")
endfunction()
