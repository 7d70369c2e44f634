target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceAutomaton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDefaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceIntervention.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceLegacyCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceScreenEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceScreenEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceTimers.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceNewScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceScreenEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceState.cpp
)
