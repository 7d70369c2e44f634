#pragma once
// The interface of every component of the main program.
class CKIVEvent;

class IComponent {
public:
    virtual ~IComponent() = default;
    // 0 started; another code when the component cannot start (7: no thread).
    virtual int Start() = 0;
    virtual int Stop() = 0;
    // 0 when taken. Threaded components and the dispatcher only queue the event here.
    virtual int OnEvent(const CKIVEvent& event) = 0;
    virtual int ReloadConfig() = 0;
    // Called by the owner just before it deletes the component, while the whole object stands.
    virtual void Shutdown() {}
};
