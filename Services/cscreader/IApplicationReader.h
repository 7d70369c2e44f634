#pragma once
// What the application component asks of a card reader service.

class IApplicationReader {
public:
    virtual ~IApplicationReader() = default;
    // Starts card detection; 0 on success.
    virtual int StartDetection() = 0;
};
