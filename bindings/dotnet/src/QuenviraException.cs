using System;

namespace Quenvira
{
    /// <summary>A reply with "ok": false, or a library that could not be loaded.</summary>
    public class QuenviraException : Exception
    {
        public QuenviraException(string code, string message) : base(message)
        {
            Code = code;
        }

        /// <summary>The reply's error code ("InvalidHandle", "InvalidArgument", "NetworkError", ...,
        /// or "LibraryNotFound" from this assembly).</summary>
        public string Code { get; private set; }
    }
}
