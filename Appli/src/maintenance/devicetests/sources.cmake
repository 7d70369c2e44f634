target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceAcceptanceTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceBnaStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDeviceTestScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDeviceTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceResetScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceTagsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceTestSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceTokenDispenserTest.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AcceptanceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BnaStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CashDiagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommunicationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceSelfTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoudSpeakerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceTagTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResetScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TokenDispenserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TopPanelTest.cpp
)
