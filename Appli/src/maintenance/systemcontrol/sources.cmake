target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceModes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceRemoteCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceSettingsEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceSettingsScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceSystemControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemoteDumpLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoftwareVersionLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemControlLinks.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AgentExits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardLoaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComponentIdentities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirstInitialisation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IdentityScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OperatingModes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemoteCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemoteDumps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoftwareVersions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemSettingsLinks.cpp
)
