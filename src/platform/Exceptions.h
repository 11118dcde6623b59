#pragma once

#include <stdexcept>
#include <string>

namespace mottel {

// Every error of the program derives from Exception and carries a UTF-8 message that can be
// shown to the user as it stands.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const std::string Message() const { return what(); }
};

// A picture file that cannot be decoded: corrupt, truncated, unsupported or absurdly large.
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

// A value that cannot be converted (a number typed by the user, a picture into a bitmap).
class EConvertError : public Exception {
    using Exception::Exception;
};

// A value outside its allowed range.
class ERangeError : public Exception {
    using Exception::Exception;
};

// A stream delivered fewer bytes than asked for, or could not be opened for reading.
class EReadError : public Exception {
    using Exception::Exception;
};

// A stream took fewer bytes than given, or could not be opened or created for writing.
class EWriteError : public Exception {
    using Exception::Exception;
};

// The per-user settings store could not be read or written.
class ERegistryException : public Exception {
    using Exception::Exception;
};

// Memory for a picture could not be had.
class EOutOfResources : public Exception {
    using Exception::Exception;
};

} // namespace mottel
