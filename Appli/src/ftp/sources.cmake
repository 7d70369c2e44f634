target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CFtpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFtpSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FtpPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PpuFtpServer.cpp
)
