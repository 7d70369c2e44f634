target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceContainerLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceContainerScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDispenser.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContainerStock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContainerMovements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DispenserScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TokenDump.cpp
)
