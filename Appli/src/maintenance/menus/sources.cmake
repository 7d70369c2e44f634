target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceManagerMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceNavigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerMenuLinks.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClassicMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HubScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewScreenRules.cpp
)
