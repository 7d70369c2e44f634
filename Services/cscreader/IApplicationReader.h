#pragma once
// What the application component asks of a card reader service.

class IApplicationReader {
public:
    virtual ~IApplicationReader() = default;
    // Starts card detection; 0 on success.
    virtual int StartDetection() = 0;
    // True when the reader's reader/writer is in simulation.
    virtual bool IsSimulated() const { return false; }
    // Reads the reader module's serial number again.
    virtual void ReadMfrcSerialNumber() {}
};
