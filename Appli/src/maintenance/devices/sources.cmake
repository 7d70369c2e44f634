target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceCash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDeviceCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDevices.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AuditRegisterText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoxEventBooking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CashCommandReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceCommandScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HopperShakeWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceBoxBooking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceDeviceCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceDeviceResults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovableDiskExchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServitudeEvents.cpp
)
