#pragma once
// The exception family of the runtime: every failure carries a message text.
// Texts that come from files are passed as values, never used as format strings.
#include <exception>
#include <string>
#include <utility>

namespace vistrel {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// Declares `class Name : public Base` with the message constructor.
#define VISTREL_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                          \
    public:                                                             \
        explicit Name(std::string message) : Base(std::move(message)) {} \
    }

VISTREL_EXCEPTION(EConvertError, Exception);
VISTREL_EXCEPTION(EStreamError, Exception);
VISTREL_EXCEPTION(EReadError, EStreamError);
VISTREL_EXCEPTION(EWriteError, EStreamError);
VISTREL_EXCEPTION(EFOpenError, EStreamError);
VISTREL_EXCEPTION(EFCreateError, EStreamError);
VISTREL_EXCEPTION(EOutOfMemory, Exception);
VISTREL_EXCEPTION(EListError, Exception);
VISTREL_EXCEPTION(ERangeError, Exception);
VISTREL_EXCEPTION(EInvalidOperation, Exception);
VISTREL_EXCEPTION(EInOutError, Exception);

} // namespace vistrel
