// MEX_Travo_SendCommand: sends one text command to a running Travo from
// Octave or MATLAB through TravoClient.
//
//   reply = MEX_Travo_SendCommand(target, command)
//   [reply, status] = MEX_Travo_SendCommand(target, command)
//
// The status is TravoClient's result (0 success); a nonzero status is no
// error here, the reply text comes back all the same.
#include "TravoClient.h"
#include "mex.h"

namespace {

constexpr int kReplyBufferSize = 10000000;

// The argument as a zero-terminated text in memory of the MEX manager,
// which frees it when the call ends.
char* GetStringArgument(const mxArray* argument) {
  if (!mxIsChar(argument)) mexErrMsgTxt("Input must be a string.");
  if (mxGetM(argument) != 1) mexErrMsgTxt("Input must be a row vector.");
  const mwSize size = mxGetM(argument) * mxGetN(argument) + 1;
  char* text = static_cast<char*>(mxCalloc(size, 1));
  if (mxGetString(argument, text, size) != 0) mexWarnMsgTxt("Not enough space. String is truncated.");
  return text;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nlhs > 2) mexErrMsgTxt("Wrong number of output arguments.");
  if (nrhs != 2) mexErrMsgTxt("Wrong number of input arguments.");
  char* reply = static_cast<char*>(mxCalloc(kReplyBufferSize, 1));
  if (nlhs == 2) plhs[1] = mxCreateDoubleMatrix(1, 1, mxREAL);
  const char* command = GetStringArgument(prhs[1]);
  const char* target = GetStringArgument(prhs[0]);
  int length = 0;
  const int result = Travo_SendCommand(target, command, reply, kReplyBufferSize, &length);
  if (nlhs == 2) *mxGetPr(plhs[1]) = static_cast<double>(result);
  if (length >= kReplyBufferSize) mexErrMsgTxt("Error: Response from Travo_SendCommand too large!");
  plhs[0] = mxCreateString(reply);
  mxFree(reply);
}
