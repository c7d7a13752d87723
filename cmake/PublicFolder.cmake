# A library shows the targets that link it its own folder and nothing more:
# `#include "patch/apply.h"` resolves through build/public/patch/, which holds
# one link, to patch/. An include from a folder the link does not declare
# fails to build, instead of working by the accident of a shared root. A
# subfolder with a library of its own (patch/routines) gets a root of its own
# (build/public/patch_routines/), so linking it shows nothing of its parent.
function(quendel_public_folder target scope folder)
  string(REPLACE "/" "_" root_name ${folder})
  set(root ${PROJECT_BINARY_DIR}/public/${root_name})
  if(NOT IS_SYMLINK ${root}/${folder})
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
