class QuenviraError(Exception):
    """A reply with "ok": false, or a library that could not be loaded.

    `code` is the reply's error code ("InvalidHandle", "InvalidArgument", "NetworkError", ...,
    or "LibraryNotFound" from this package) and `message` its sentence.
    """

    def __init__(self, code, message):
        super().__init__("%s: %s" % (code, message))
        self.code = code
        self.message = message
