// The input/output board library, "./DioDLL.dll": libDioDLL.so beside the
// cash library, opened by its absolute path and only when neither the file
// nor its folder can be written by the group or others.
#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/RororoduzModuleFolder.h"

namespace {

// Opens the board library, binds its functions by name into m_DioEntryPoints and registers this
// object to receive its responses. LoadDioLibrary may be called again: a loaded library is kept,
// and just the start and the registration are repeated. ReleaseDioLibrary takes the registration
// back before it unloads the library.
constexpr const char* kFunction = "LoadDioLibrary";

template <typename T>
void Bind(const platform::Library& library, T& entry, const char* name) {
    // The symbol's type comes from the member it is stored in, so that declaration must match the
    // library's function exactly; nothing here checks it.
    entry = library.Symbol<T>(name);
}

}  // namespace

bool CRororoduzPeriph::LoadDioLibrary() {
    if (!m_hDioLibrary.IsLoaded()) {
        const std::filesystem::path path =
            m_DioLibraryPath.empty() ? RororoduzModuleFolder() / "libDioDLL.so" : m_DioLibraryPath;
        // A relative path is refused because the file it leads to would depend on the process's
        // current folder.
        if (!path.is_absolute() || !IsTrustedLibraryFile(path)) {
            Log(kFunction, platform::Format("%s refused: missing, or writable by others", path.string()), __FILE__,
                __LINE__);
            return false;
        }
        if (!m_hDioLibrary.Load(path.string())) {
            Log(kFunction, m_hDioLibrary.Error(), __FILE__, __LINE__);
            return false;
        }
        DioEntryPoints& e = m_DioEntryPoints;
        Bind(m_hDioLibrary, e.SendStartDIO, "SendStartDIO");
        Bind(m_hDioLibrary, e.GetDIOVersion, "GetDIOVersion");
        Bind(m_hDioLibrary, e.GetDIOStatus, "GetDIOStatus");
        Bind(m_hDioLibrary, e.SendDIOCmd, "SendDIOCmd");
        Bind(m_hDioLibrary, e.GetIsDIOConnected, "GetIsDIOConnected");
        Bind(m_hDioLibrary, e.SetDIORespInterface, "SetDIORespInterface");
        Bind(m_hDioLibrary, e.SendOnBnaLight, "SendOnBnaLight");
        Bind(m_hDioLibrary, e.SendOffBnaLight, "SendOffBnaLight");
        Bind(m_hDioLibrary, e.SendOnCHSLight, "SendOnCHSLight");
        Bind(m_hDioLibrary, e.SendOffCHSLight, "SendOffCHSLight");
        Bind(m_hDioLibrary, e.SendOpenCHSShutter, "SendOpenCHSShutter");
        Bind(m_hDioLibrary, e.SendCloseCHSShutter, "SendCloseCHSShutter");
        Bind(m_hDioLibrary, e.SendOutPutTrayLightOn, "SendOutPutTrayLightOn");
        Bind(m_hDioLibrary, e.SendOutPutTrayLightOff, "SendOutPutTrayLightOff");
        Bind(m_hDioLibrary, e.SendBuzzerOn, "SendBuzzerOn");
        Bind(m_hDioLibrary, e.SendBuzzerOff, "SendBuzzerOff");
    }
    // This entry is required: without it the call fails, though the library stays loaded, and a
    // later call ends here again.
    if (!m_DioEntryPoints.SetDIORespInterface) return false;
    // A missing SendStartDIO counts as a failed start. The object is registered even then, so
    // ReleaseDioLibrary is needed after a failure too.
    const bool started = m_DioEntryPoints.SendStartDIO && m_DioEntryPoints.SendStartDIO();
    m_DioEntryPoints.SetDIORespInterface(this);
    return started;
}

void CRororoduzPeriph::ReleaseDioLibrary() {
    // Must come first: the call needs the library still loaded, and it withdraws the pointer to
    // this object.
    if (m_DioEntryPoints.SetDIORespInterface) m_DioEntryPoints.SetDIORespInterface(nullptr);
    // Emptied so that later null tests on the entries fail, and no call goes into unloaded code.
    m_DioEntryPoints = DioEntryPoints{};
    m_hDioLibrary.Release();
}
