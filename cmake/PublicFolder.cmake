# A library shows the targets that link it its own folder and nothing more:
# `#include "patch/apply.h"` resolves through build/public/patch/, which holds
# one link, to patch/. An include from a folder the link does not declare
# fails to build, instead of working by the accident of a shared root.
function(quendel_public_folder target scope folder)
  set(root ${PROJECT_BINARY_DIR}/public/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
