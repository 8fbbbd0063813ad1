# The folders are libraries in layers: each sees and links only its own folder and those
# below it, so that an upward include fails to build. A layer's headers are reached through
# a folder of its own in the build tree, holding links to the folders it may use.
function(vorlak_couche target)
  set(racine ${CMAKE_BINARY_DIR}/couches/${target})
  file(REMOVE_RECURSE ${racine})
  file(MAKE_DIRECTORY ${racine})
  foreach(dossier IN LISTS ARGN)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dossier} ${racine}/${dossier} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${racine} ${CMAKE_BINARY_DIR}/generated)
  # Kept, so that the layer's tests can be given the same folders (tests/CMakeLists.txt).
  set_target_properties(${target} PROPERTIES VORLAK_DOSSIERS "${ARGN}")
endfunction()
