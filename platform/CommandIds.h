// The ids of the program's commands: menu rows, tool bar buttons, context
// menu entries and the commands that remote scripts and the device
// windows send to the frame. One id stands for one command everywhere, so
// every table that names a command takes it from here.
#pragma once

namespace travo::cmd {

// ---- File and window commands of the frame.
inline constexpr unsigned kFileNew = 57600;
// As inline constexpr values these ids can serve as case labels, so two equal ids in one switch
// stop the compile, while equal ids that meet only in separate tables go unnoticed. Search the
// whole header before numbering a new command: the groups follow the program's menus, not number
// ranges.
inline constexpr unsigned kFileOpen = 57601;
inline constexpr unsigned kFileSave = 57603;
inline constexpr unsigned kFileSaveAs = 57604;
inline constexpr unsigned kWindowCascade = 57650;
inline constexpr unsigned kWindowTile = 57651;
// Ids 40012 to 40020 form one run spread over three groups: this one, 40015 and 40016 among the
// log and debug entries, and the rest with the plot windows. The number after a group's last line
// may be taken: 40014 + 1 is kWheelKeyboardDiagnostics.
inline constexpr unsigned kNextView = 40020;  // Ctrl+Tab
inline constexpr unsigned kAppAbout = 57664;
inline constexpr unsigned kAppExit = 57665;
inline constexpr unsigned kFileExport = 32835;
inline constexpr unsigned kFileSaveQuick = 32823;
inline constexpr unsigned kClearMeasurement = 32848;
inline constexpr unsigned kImportSeries = 32836;
inline constexpr unsigned kRecalculateTvbFiles = 32837;
inline constexpr unsigned kReportGenerator = 32846;
inline constexpr unsigned kSaveAll = 32832;
inline constexpr unsigned kRestoreGallery = 32843;

// ---- View menu.
inline constexpr unsigned kViewToolBar = 32817;
inline constexpr unsigned kViewGraphBar = 32818;
// The browser bar has three ids: this one, kShowBrowser (32880) and kHideBrowser (32847). They are
// separate commands, so an entry for one in a table does not cover the others. The application bar
// has the same three: 32881, 32861 and 32870.
inline constexpr unsigned kViewBrowserBar = 32849;
inline constexpr unsigned kViewApplicationBar = 32881;
inline constexpr unsigned kFullScreen = 32844;
inline constexpr unsigned kMinimizeToTray = 32875;
inline constexpr unsigned kMessageHistory = 32868;
inline constexpr unsigned kBarNextFocus = 32819;
inline constexpr unsigned kBarPrevFocus = 32820;

// ---- Tools menu.
inline constexpr unsigned kOptions = 32851;
inline constexpr unsigned kScanForInstruments = 32867;
inline constexpr unsigned kConfigurationWizard = 32871;
inline constexpr unsigned kCheckForUpdates = 32869;
// Lies outside the 328xx run of its neighbours and directly below kSpherePowerDbm (363), so a
// number range cannot tell whether a command belongs to the Tools menu.
inline constexpr unsigned kRemoteConnection = 362;
inline constexpr unsigned kShowIpAddress = 32853;
inline constexpr unsigned kOnScreenKeyboard = 32854;
inline constexpr unsigned kTroubleshooting = 32874;
inline constexpr unsigned kAddApplication = 32859;
// The lines are not in the order of the values: rename is 32858, add is 32859. An id computed from
// a row position would pick the wrong command.
inline constexpr unsigned kRenameApplication = 32858;
inline constexpr unsigned kDeleteApplication = 32860;

// ---- Help menu.
inline constexpr unsigned kUserGuide = 32866;
inline constexpr unsigned kWebSite = 32877;
inline constexpr unsigned kConfidentialHelp = 32885;

// ---- Commands on a device (browser tree, device window, Tools menu).
inline constexpr unsigned kDeviceActivate = 32815;
inline constexpr unsigned kDeviceDeactivate = 32814;
inline constexpr unsigned kDeviceActivateOnStartup = 32863;
inline constexpr unsigned kDeviceResetToFactory = 32855;
inline constexpr unsigned kDeviceFirmwareUpdate = 32841;
inline constexpr unsigned kDeviceOpenWindow = 32833;
inline constexpr unsigned kDeviceCloseWindow = 32830;
inline constexpr unsigned kDeviceDelete = 32865;
inline constexpr unsigned kDeviceRename = 32857;
inline constexpr unsigned kServerProperties = 32862;
inline constexpr unsigned kDeviceProperties = 32842;
inline constexpr unsigned kDeviceAddToGroup = 32840;
inline constexpr unsigned kDeviceAux = 32829;
// The gallery ids lie next to frame commands: 32831 is followed by kSaveAll and 32834 by
// kFileExport. A hand-written number that is off by one names another valid command instead of
// failing.
inline constexpr unsigned kGallerySave = 32831;
inline constexpr unsigned kGalleryExport = 32834;

// ---- History and document folders of the browser.
inline constexpr unsigned kHistoryOpen = 32878;
inline constexpr unsigned kDocumentOpen = 32879;
inline constexpr unsigned kHistoryExplore = 32882;
inline constexpr unsigned kDocumentExplore = 32883;
inline constexpr unsigned kHistoryRemoveAll = 32884;

// ---- Graph tool bar.
inline constexpr unsigned kGraphMoveToGallery = 1010;
inline constexpr unsigned kGraphCalculatePER = 1011;
inline constexpr unsigned kGraphShowGallery = 32805;
inline constexpr unsigned kGraphDotsOrLines = 32806;
inline constexpr unsigned kGraphShowMarker = 32807;
inline constexpr unsigned kGraphStoreMarker = 32808;
inline constexpr unsigned kGraphClearMarker = 32809;
inline constexpr unsigned kGraphZoom = 32813;
inline constexpr unsigned kExportExcel = 1018;
inline constexpr unsigned kExportMatlab = 1019;
inline constexpr unsigned kPostProcessing = 275;

// ---- Log and debug entries.
inline constexpr unsigned kSendLogFile = 32876;
inline constexpr unsigned kMailLogFile = 309;
inline constexpr unsigned kCopyLogFileToDesktop = 444;
inline constexpr unsigned kShowLogFile = 311;
inline constexpr unsigned kLogScripting = 310;
inline constexpr unsigned kGenerateDebugFiles = 312;
inline constexpr unsigned kInitTools = 260;
inline constexpr unsigned kNewInitTools = 384;
inline constexpr unsigned kDumpDocViewState = 388;
inline constexpr unsigned kDumpVariables = 445;
inline constexpr unsigned kWheelKeyboardDiagnostics = 40015;
inline constexpr unsigned kInstrumentPower = 40016;

// ---- Bars shown and hidden by the frame.
inline constexpr unsigned kShowBrowser = 32880;
inline constexpr unsigned kHideBrowser = 32847;
inline constexpr unsigned kShowApplicationBar = 32861;
inline constexpr unsigned kHideApplicationBar = 32870;

// ---- Commands of the plot windows (graph and sphere).
inline constexpr unsigned kPlotDbm = 32800;
inline constexpr unsigned kPlotXUnitUp = 32801;
inline constexpr unsigned kPlotXUnitDown = 32802;
inline constexpr unsigned kPlotYUnitUp = 32803;
inline constexpr unsigned kPlotYUnitDown = 32804;
inline constexpr unsigned kPlotPrint = 32816;
inline constexpr unsigned kPlotNextTab = 32821;
inline constexpr unsigned kPlotPrevTab = 32822;
inline constexpr unsigned kPlotScaleAutoX = 32824;
inline constexpr unsigned kPlotScaleAutoY = 32825;
inline constexpr unsigned kPlotScaleOpt = 32826;
inline constexpr unsigned kPlotShowComment = 32827;
inline constexpr unsigned kPlotAddMarker = 32828;
inline constexpr unsigned kPlotReferenceSop = 32873;
inline constexpr unsigned kPlotMeasurementProperties = 32886;
inline constexpr unsigned kPlotAnalysis = 32887;
inline constexpr unsigned kPlotDeleteMarker = 40012;
inline constexpr unsigned kPlotXYMarker = 40013;
inline constexpr unsigned kPlotVerticalMarker = 40014;
// A second id beside kPlotDeleteMarker (40012), just as kPlotAxisProperties2 (1113) stands beside
// kPlotAxisProperties (201). Nothing links the two of a pair, so code that has to catch both must
// list both.
inline constexpr unsigned kPlotDeleteMarker2 = 40017;
inline constexpr unsigned kPlotNextMarker = 40018;
inline constexpr unsigned kPlotPreviousMarker = 40019;
inline constexpr unsigned kPlotPdlCalibration = 197;  // the application's; offered in the context menu
inline constexpr unsigned kPlotAxisProperties = 201;
inline constexpr unsigned kPlotSnapshotInfo = 263;
inline constexpr unsigned kPlotRestoreZoom = 1070;
inline constexpr unsigned kPlotChangeXUnit = 1100;
inline constexpr unsigned kPlotAxisProperties2 = 1113;

// ---- The sphere window's power and trace menu.
inline constexpr unsigned kSpherePowerMilliwatt = 322;
// The power ids are not one block: 322 to 324 are milliwatt, reference and threshold, while dBm
// and dB are 363 and 364. A range check from kSpherePowerMilliwatt to kSpherePowerThreshold would
// leave these two out.
inline constexpr unsigned kSpherePowerDbm = 363;
inline constexpr unsigned kSpherePowerDb = 364;
inline constexpr unsigned kSpherePowerToReference = 323;
inline constexpr unsigned kSpherePowerThreshold = 324;
inline constexpr unsigned kSphereTraceStart = 365;
inline constexpr unsigned kSphereTraceEnd = 366;
inline constexpr unsigned kSphereTraceMid = 367;
// Maximum power is 369 and mean is 368, the reverse of their order here. The range 365 to 370
// holds exactly the six trace ids, but a row index added to kSphereTraceStart would swap these
// two.
inline constexpr unsigned kSphereTraceMaxPower = 369;
inline constexpr unsigned kSphereTraceMean = 368;
inline constexpr unsigned kSphereTraceGeometricMean = 370;

}  // namespace travo::cmd
