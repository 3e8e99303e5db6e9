; Greets, counts to three in a loop, and calls a function with two arguments.
ConstantPool "greet" "who" "Hello, " "i"
DefineFunction2 "greet" 2 SUPPRESS_THIS|SUPPRESS_ARGUMENTS|SUPPRESS_SUPER "who":1 {
  Push c:2, r:1
  Add2
  Return
}
Push "world", 1, c:0
CallFunction
Trace
Push c:3, 1
SetVariable
loop:
  Push "count ", c:3
  GetVariable
  Add2
  Trace
  Push c:3, c:3
  GetVariable
  Increment
  SetVariable
  Push c:3
  GetVariable
  Push 3
  Greater
  Not
  If loop
Push "0.1 + 0.2 = ", 0.1, 0.2
Add2
Add2
Trace
