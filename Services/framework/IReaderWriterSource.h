#pragma once
// A service that holds a contactless reader/writer of its library, for the
// loading of the security keys.
class ICmdReaderWriter;

class IReaderWriterSource {
public:
    virtual ~IReaderWriterSource() = default;
    // The bound reader/writer; null before the start.
    virtual ICmdReaderWriter* GetReaderWriter() const = 0;
};
