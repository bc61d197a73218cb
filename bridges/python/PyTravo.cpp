// PyTravo: sends text commands to a running Travo from Python through
// TravoClient.
//
//   import PyTravo
//   reply = PyTravo.SendCommand("Global", "Get Version")
//   PyTravo.LastError()     # the client's result of the last send, 0 before any
//   PyTravo.GetDLLVersion() # "major.minor (build)" of this module's file
//   PyTravo.Disconnect()    # lets the connection go; the next send opens one
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "TextEncoding.h"
#include "TravoClient.h"
#include "VersionInfo.h"

namespace {

constexpr int kReplyBufferSize = 1000000;

// The result of the last Travo_SendCommand, shared by every thread.
int g_lastError = 0;

// Replies are UTF-8; one that is not was written in the Western Windows code
// page and is converted, so that no reply fails to become a str.
PyObject* ReplyToStr(std::string_view bytes) {
  if (travo::IsValidUtf8(bytes))
    return PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
  const std::string text = travo::Cp1252ToUtf8(bytes);
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

PyObject* SendCommand(PyObject*, PyObject* args) {
  const char* target = nullptr;
  const char* command = nullptr;
  if (!PyArg_ParseTuple(args, "ss", &target, &command)) return nullptr;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReplyBufferSize]());
  if (!buffer) return PyErr_NoMemory();
  int length = 0;
  g_lastError = Travo_SendCommand(target, command, buffer.get(), kReplyBufferSize, &length);
  // The text up to its first zero byte, never past the buffer's end.
  return ReplyToStr(std::string_view(buffer.get(), strnlen(buffer.get(), kReplyBufferSize)));
}

PyObject* LastError(PyObject*, PyObject*) { return Py_BuildValue("i", g_lastError); }

// The server serves one client at a time, and the connection is kept from
// one send to the next: a script lets it go when other clients' turn comes.
PyObject* Disconnect(PyObject*, PyObject*) {
  Travo_Disconnect();
  Py_RETURN_NONE;
}

// The version block of the file this module was loaded from, wherever the
// process's working folder is.
PyObject* GetDLLVersion(PyObject*, PyObject*) {
  Dl_info info{};
  CVFXVersionRes version;
  if (dladdr(reinterpret_cast<void*>(&GetDLLVersion), &info) == 0 || info.dli_fname == nullptr ||
      !CVFXVersionInfo().GetVersionInfo(version, info.dli_fname)) {
    return Py_BuildValue("s", "");
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%d.%d (%d)", version.m_FileVersion[0], version.m_FileVersion[1],
                version.m_FileVersion[3]);
  return Py_BuildValue("s", text);
}

PyMethodDef g_methods[] = {
    {"SendCommand", SendCommand, METH_VARARGS, "Sends a command to the Trevanor"},
    {"LastError", LastError, METH_VARARGS, "Gets the last error code"},
    {"GetDLLVersion", GetDLLVersion, METH_VARARGS, "Gets the DLL version string"},
    {"Disconnect", Disconnect, METH_NOARGS, "Closes the connection to Travo; the next command opens a new one"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "PyTravo", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_PyTravo(void) { return PyModule_Create(&g_module); }
