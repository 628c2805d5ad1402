"""A first look at pelorin: import the module and say which version it is."""

import pelorin

print(f"pelorin {pelorin.__version__}")
