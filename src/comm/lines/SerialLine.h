// A serial line of this machine: COM port N as the platform names it, or a
// device by its path.
#pragma once
#include <string>

#include "comm/lines/Line.h"
#include "platform/SerialHandle.h"

namespace varnex {

// One thread at a time, as every Line.
class SerialLine : public Line {
public:
    // The system's port `number` (COM1 is 1).
    explicit SerialLine(unsigned number);
    // The device at `path` (e.g. /dev/ttyUSB0).
    explicit SerialLine(const std::string& path);

    bool Open(const LineSettings& settings, std::string* why) override;
    int Write(const void* data, int length) override { return m_handle.Write(data, length); }
    bool WaitInput(uint32_t timeoutMs) override { return m_handle.WaitInput(timeoutMs); }
    int ReadQueued(void* buffer, int length) override { return m_handle.ReadQueued(buffer, length); }
    bool Purge() override { return m_handle.Purge(); }
    bool Close() override { return m_handle.Close(); }
    void Discard() override { m_handle.Discard(); }
    bool IsOpen() const override { return m_handle.IsOpen(); }
    bool Broken() const override { return m_handle.Broken(); }
    bool CheckLine() override { return m_handle.CheckLine(); }
    const std::string& Name() const override { return m_name; }

private:
    unsigned m_number;
    std::string m_path;  // empty: the platform's path of m_number
    std::string m_name;
    platform::SerialHandle m_handle;
};

}  // namespace varnex
