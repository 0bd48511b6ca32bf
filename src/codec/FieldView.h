// A bounded view of one field of a stored answer: characters outside the
// stored text read as NUL, so a bad "Index" or "Len" never leaves the buffer.
#pragma once

namespace varnex {

// A view over text it does not own: any thread may use it while that text does
// not change.
class FieldView {
public:
    FieldView(const char* text, int textSize, int index)
        : m_pText(text), m_nSize(textSize), m_nIndex(index) {}
    char At(int i) const {
        long long pos = static_cast<long long>(m_nIndex) + i;
        if (m_pText == nullptr || i < 0 || pos < 0 || pos >= m_nSize) return '\0';
        return m_pText[pos];
    }
    // Copies the field's first `length` characters, cut to `cap` (none when
    // negative), into `out`, without a terminator; the count copied.
    int CopyTo(char* out, int length, int cap) const {
        const int count = length < 0 ? 0 : (length > cap ? cap : length);
        for (int i = 0; i < count; ++i) out[i] = At(i);
        return count;
    }

private:
    const char* m_pText;
    int m_nSize;
    int m_nIndex;
};

}  // namespace varnex
