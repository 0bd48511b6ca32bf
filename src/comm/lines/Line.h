// One line under a port: a local serial line, or a serial port behind a
// device server on the network. The port's answer rules, guard, echo skip
// and reopening work the same on every kind; a line only moves bytes.
#pragma once
#include <cstdint>
#include <string>

#include "platform/SerialHandle.h"

namespace varnex {

// One thread at a time: the exchange that holds its port's guard (or the
// port's opener before any exchange).
class Line {
public:
    virtual ~Line() = default;

    // Opens the line and gives it these settings (a device server's serial
    // side takes them from here too). False, with *why saying why, when the
    // line cannot be reached or refuses a setting; the line is closed then.
    virtual bool Open(const LineSettings& settings, std::string* why) = 0;
    // Writes all bytes; the count written, or -1.
    virtual int Write(const void* data, int length) = 0;
    // Waits until input is queued or `timeoutMs` passed; true when input is queued.
    virtual bool WaitInput(uint32_t timeoutMs) = 0;
    // Takes up to `length` queued bytes without waiting; the count, 0, or -1.
    virtual int ReadQueued(void* buffer, int length) = 0;
    // Lets written bytes leave (drain), then drops the input that is queued
    // and what the far end still holds for us.
    virtual bool Purge() = 0;
    // False when the system refused to close it (the line stays open).
    virtual bool Close() = 0;
    // Closes a line that is gone, forgetting it even when the system refuses.
    virtual void Discard() = 0;
    virtual bool IsOpen() const = 0;
    // True once an operation found the line gone; Open clears it. A gone line
    // has no input: WaitInput returns at once.
    virtual bool Broken() const = 0;
    // Asks, without waiting, whether the line is still there.
    virtual bool CheckLine() = 0;
    // How log records name the line: "COM3", "tcp://10.0.0.5:4002", ...
    virtual const std::string& Name() const = 0;
};

}  // namespace varnex
