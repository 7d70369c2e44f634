target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CVersion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CVersionActivation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CVersionDownload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CVersionFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CVersionFileAnalyser_v1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CVersionHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionRecords.cpp
)
