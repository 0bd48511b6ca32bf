// Every row of the device-type table as the oracle runs it: its facts, its
// command table in a host folder of its own, the signals its units answer
// (with the request each sends and the field it reads) and how the truth of a
// signal is read from a state the unit reported.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceBase.h"
#include "host/DeviceManager.h"
#include "oracle/Conditions.h"
#include "oracle/Forms.h"
#include "support/TempDir.h"

namespace varnex::test::oracle {

struct OracleSignal {
    std::string name;
    FieldLayout field;
    bool poll = false;                     // every read of it asks the unit
    std::map<int, std::string> requestOf;  // by unit: the bytes its read writes ("": it listens)
};

class OracleType {
public:
    explicit OracleType(int row);

    int Row() const { return m_row; }
    const DeviceType& Type() const { return DeviceTypes()[m_row]; }
    const char* Name() const { return Type().name; }
    // Why no condition applies to this type (nullptr: they may).
    const char* NotRun() const { return m_notRun; }
    const TypeTraits& Traits() const { return m_traits; }
    int Unit(int k) const { return m_units[k]; }
    const std::vector<OracleSignal>& Signals() const { return m_signals; }
    const std::string& HostDir() const { return m_dir.path(); }

    // A new driver of the type with `port` in its pool as port 3.
    std::unique_ptr<CDeviceBase> NewDriver(CSerialPort* port) const;
    static constexpr int kPort = 3;

    // What a state says for a signal of `unit` (false: nothing, the field is
    // missing): through the field layout for the text and YD/T forms; for a
    // binary form by the type's own decoding of that state alone, on a line
    // that carries nothing else.
    bool TrueValue(const OracleSignal& signal, int unit, const TruthEntry& entry, std::string* value) const;

private:
    void Learn();

    int m_row;
    const char* m_notRun = nullptr;
    TypeTraits m_traits;
    TypeLayout m_layout;
    int m_units[2] = {1, 2};
    TempDir m_dir;
    std::vector<OracleSignal> m_signals;
    mutable std::map<std::string, std::pair<bool, std::string>> m_binaryValues;
};

// The type of a row, prepared once.
const OracleType& OracleTypeOf(int row);

}  // namespace varnex::test::oracle
