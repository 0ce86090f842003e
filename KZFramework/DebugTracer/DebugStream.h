#pragma once

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>

// Debug output streams of the tracer. A basic_debugbuf collects text and hands
// it on, zero-terminated, when the stream is flushed; the put-many path hands
// text on in pieces of at most 1023 characters.

// Where flushed text goes: standard error. The 8-bit form writes the text as
// it is; the 16-bit form converts it to UTF-8 and ends the line.
void WriteDebugText (const char* text);
void WriteDebugText (const char16_t* text);

template <class C>
class basic_debugbuf : public std::basic_stringbuf<C>
{
    typedef std::basic_stringbuf<C> Base;

public:
    basic_debugbuf() : Base (std::ios_base::in | std::ios_base::out) {}

    ~basic_debugbuf() override { sync(); }

protected:
    std::streamsize xsputn (const C* text, std::streamsize count) override
    {
        std::streamsize done = 0;
        while (done < count)
        {
            const std::streamsize held = this->pptr() - this->pbase();
            if (held > 1022)
                sync();
            const std::streamsize piece = std::min (count - done, std::max<std::streamsize> (0, 1023 - held));
            if (piece > 0)
                Base::xsputn (text + done, piece);
            done += piece;
        }
        return done;
    }

    int sync() override
    {
        // Nothing held: nothing to hand on (the 16-bit sink would write an
        // empty line).
        if (this->pptr() == this->pbase())
            return 0;
        this->sputc (C());
        WriteDebugText (this->pbase());
        this->str (std::basic_string<C>());
        return 0;
    }
};

template <class C>
class basic_dostream : public std::basic_ostream<C>
{
public:
    basic_dostream() : std::basic_ostream<C> (new basic_debugbuf<C>()) {}
    ~basic_dostream() override { delete this->rdbuf(); }

    basic_dostream (const basic_dostream&) = delete;
    basic_dostream& operator= (const basic_dostream&) = delete;
};
