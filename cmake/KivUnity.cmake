# Unity builds (KIV_UNITY_BUILD): each target's sources are compiled in batches, one translation
# unit per batch, so the shared headers are parsed once per batch instead of once per file.
# A file listed here clashes with a neighbour in a batch (an internal constant or helper of the same
# name, a using-directive) and is compiled on its own; a distinct name takes it off the list. (A member
# of a type of a file's unnamed namespace is no clash: unity builds leave out -Wsubobject-linkage.)
# A new file that clashes goes on this list (paths from the project root).
set(KIV_UNITY_ALONE
  Appli/src/application/ApplicationSettings.cpp
  Appli/src/application/CApplicationScreens.cpp
  Appli/src/application/CApplicationStates.cpp
  Appli/src/maintenance/boxes/CMaintenanceBoxInsertion.cpp
  Appli/src/maintenance/boxes/CMaintenanceHopperActions.cpp
  Appli/src/maintenance/devicetests/CommunicationTest.cpp
  Appli/src/maintenance/devices/CMaintenanceCash.cpp
  Appli/src/maintenance/checkout/CMaintenanceCheckout.cpp
  Appli/src/maintenance/containers/CMaintenanceContainerScreens.cpp
  Appli/src/maintenance/containers/CMaintenanceContainers.cpp
  Appli/src/maintenance/devices/CMaintenanceDeviceCommands.cpp
  Appli/src/maintenance/screens/CMaintenanceHistoryScreens.cpp
  Appli/src/maintenance/menus/CMaintenanceManagerMenus.cpp
  Appli/src/maintenance/menus/CMaintenanceNavigation.cpp
  Appli/src/maintenance/CMaintenanceScreenEvents.cpp
  Appli/src/maintenance/systemcontrol/CMaintenanceSystemControl.cpp
  Appli/src/maintenance/devicetests/CMaintenanceTests.cpp
  Appli/src/maintenance/CMaintenanceTimers.cpp
  Appli/src/maintenance/devicetests/CMaintenanceTokenDispenserTest.cpp
  Appli/src/sales/addvalue/CSalesOnAddValueMedia.cpp
  Appli/src/versions/CVersionDownload.cpp
  Appli/src/versions/CVersionFileAnalyser_v1.cpp
  Appli/src/maintenance/devices/MaintenanceDeviceResults.cpp
  Appli/src/maintenance/devices/RemovableDiskExchange.cpp
  Appli/src/ftp/PpuFtpServer.cpp
  Appli/src/application/links/SalesApplicationLink.cpp
  Appli/src/maintenance/boxes/CMaintenanceBoxEvents.cpp
  Appli/src/maintenance/boxes/CMaintenanceBoxScreens.cpp
  Appli/src/maintenance/boxes/CMaintenanceContainerTags.cpp
  Appli/src/maintenance/devicetests/AcceptanceTest.cpp
  Appli/src/maintenance/devicetests/TopPanelTest.cpp
  Appli/src/maintenance/CMaintenanceStart.cpp
  Appli/src/maintenance/reports/EquipmentEventReports.cpp
  Appli/src/maintenance/containers/CMaintenanceDispenser.cpp
  Appli/src/payment/CRororoduzPaymentSettlement.cpp
  Appli/src/application/links/TokenSaleApplicationLink.cpp
  Appli/src/application/links/CashPaymentApplicationLink.cpp
  Services/cash/CRororoduzAutoEvents.cpp
  Services/cash/CRororoduzBoxes.cpp
  Services/cash/CRororoduzInta.cpp
  Services/cash/CRororoduzModule.cpp
  Services/cash/CRororoduzOperations.cpp
  Services/cash/CRororoduzPayment.cpp
  Services/cash/CRororoduzReturnEvents.cpp
  TpDll/TokenSimulationFile.cpp
  TpDll/TokenWriter.cpp
  TpDll/formulas/TpTokenFormulas.cpp
  TpDll/formulas/fam300/Fam300.cpp
  TpDll/formulas/fam310/Fam310.cpp
  TpDll/formulas/fam430/Fam430.cpp
  TpDll/tpef/HlCsc.cpp
  TpDll/tpef/HlToken.cpp
  TpDll/tpef/HlUltralight.cpp
  TpDll/tpef/LlToken.cpp
  TpDll/tpef/LlUltralight.cpp
  TpDll/tpef/TpBlockMap.cpp
  TpDll/tpef/TpCardDispatch.cpp
  TpDll/tpef/TpCardOps.cpp
  TpDll/tpef/TpControls.cpp
  TpDll/tpef/TpFareOps.cpp
  TpDll/tpef/TpSerialKeySearch.cpp
  TpDll/tpef/TpStaffCard.cpp
  TpDll/tpef/TpTransactionOps.cpp
  TpDll/tpef/TpValidity.cpp
  TpDll/tpef/TpWritePipeline.cpp
  TpDll/tptables/TpSaleOptions.cpp
  TpDll/tptables/TpTables.cpp
  TpDll/tpval/TpErrorTable.cpp
  TpDll/tpval/TpTraceFile.cpp
  rororoduz/src/bna_f56/CBNA_F56Download.cpp
  rororoduz/src/fiduciaryperiph/CRororoduzPeriphBanknoteResponses.cpp
  rororoduz/src/fiduciaryperiph/CRororoduzPeriphHopperDispensing.cpp
  rororoduz/src/fiduciaryperiph/CRororoduzPeriphRecyclerMaintenance.cpp
  rororoduz/src/fiduciaryperiph/CRororoduzPeriphNotifications.cpp
  rororoduz/src/rororoduz_bnahopper/CHopperBNA.cpp
  tests/Appli/AddValueSaleTest.cpp
  tests/Appli/AgentIdentificationTest.cpp
  tests/Appli/ApplicationHandlersTest.cpp
  tests/Appli/ApplicationIdentificationTest.cpp
  tests/Appli/ApplicationScreensTest.cpp
  tests/Appli/ApplicationTimersTest.cpp
  tests/Appli/CModeEventsTest.cpp
  tests/Appli/KivAgentLogonTest.cpp
  tests/Appli/MaintenanceBoxEventsTest.cpp
  tests/Appli/MaintenanceBoxScreensTest.cpp
  tests/Appli/MaintenanceCashTestsTest.cpp
  tests/Appli/MaintenanceContainersTest.cpp
  tests/Appli/MaintenanceDeviceScreensTest.cpp
  tests/Appli/MaintenanceDevicesTest.cpp
  tests/Appli/MaintenanceHopperActionsTest.cpp
  tests/Appli/MaintenanceIdentificationTest.cpp
  tests/Appli/MaintenanceInterventionTest.cpp
  tests/Appli/MaintenanceNavigationTest.cpp
  tests/Appli/MaintenanceRecyclersTest.cpp
  tests/Appli/MaintenanceRemoteCommandsTest.cpp
  tests/Appli/MaintenanceResetScreensTest.cpp
  tests/Appli/MaintenanceSystemControlTest.cpp
  tests/Appli/MaintenanceTimersTest.cpp
  tests/Appli/units/TagsTestTest.cpp
  tests/Appli/TokenSaleTest.cpp
  tests/Appli/TransactionInfoTest.cpp
)

# Marks the listed files of every target under <dir> (called once, after the last add_subdirectory).
function(kiv_unity_alone dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    if(NOT sources)
      continue()
    endif()
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
      if(relative IN_LIST KIV_UNITY_ALONE)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    kiv_unity_alone(${subdir})
  endforeach()
endfunction()
