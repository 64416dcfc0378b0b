using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Quenvira
{
    // One reply of the library, owned from the moment the call returns: the marshaller stores the
    // pointer straight into this handle, and releasing it calls qv_free exactly once.
    internal sealed class ReplyHandle : SafeHandle
    {
        public ReplyHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            NativeLibrary.Get().Free(handle);
            return true;
        }

        // The reply's text; the reply is freed here, also when reading it fails.
        internal static string Take(ReplyHandle reply)
        {
            using (reply)
            {
                if (reply == null || reply.IsInvalid)
                    throw new OutOfMemoryException("The Quenvira library could not build its reply.");
                return Utf8.FromNative(reply.handle);
            }
        }
    }

    internal static class Utf8
    {
        internal static string FromNative(IntPtr text)
        {
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        // NUL-terminated UTF-8; null stays null (the library's default). A NUL inside would cut
        // the text short unseen, so it is refused.
        internal static byte[] ToNative(string json)
        {
            if (json == null) return null;
            if (json.IndexOf('\0') >= 0)
                throw new QuenviraException("InvalidArgument", "The JSON text contains a NUL character.");
            var bytes = new byte[Encoding.UTF8.GetByteCount(json) + 1];
            Encoding.UTF8.GetBytes(json, 0, json.Length, bytes, 0);
            return bytes;
        }
    }
}
