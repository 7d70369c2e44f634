target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceManagerMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceNavigation.cpp
)
