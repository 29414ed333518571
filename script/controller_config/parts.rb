module Lumo
  class Controller
    class Config
      # The parts of the pictured gamepad, in the order the screen asks for
      # them: the corner of the part's highlight on the 1280 x 720 picture
      # (canvas units from the bottom left), the words of the prompt, and the
      # part's name in an SDL game controller mapping.
      PARTS = [
        { x: 919, y: 282, text: "A button", mapping_name: "a" },
        { x: 960, y: 323, text: "B button", mapping_name: "b" },
        { x: 878, y: 323, text: "X button", mapping_name: "x" },
        { x: 919, y: 365, text: "Y button", mapping_name: "y" },
        { x: 433, y: 246, text: "left stick left", mapping_name: "-leftx" },
        { x: 497, y: 246, text: "left stick right", mapping_name: "+leftx" },
        { x: 466, y: 283, text: "left stick up", mapping_name: "-lefty" },
        { x: 466, y: 218, text: "left stick down", mapping_name: "+lefty" },
        { x: 466, y: 246, text: "left stick button", mapping_name: "leftstick" },
        { x: 741, y: 246, text: "right stick left", mapping_name: "-rightx" },
        { x: 802, y: 246, text: "right stick right", mapping_name: "+rightx" },
        { x: 773, y: 283, text: "right stick up", mapping_name: "-righty" },
        { x: 773, y: 218, text: "right stick down", mapping_name: "+righty" },
        { x: 772, y: 246, text: "right stick button", mapping_name: "rightstick" },
        { x: 263, y: 465, text: "left shoulder button", mapping_name: "leftshoulder" },
        { x: 263, y: 503, text: "left trigger", mapping_name: "lefttrigger" },
        { x: 977, y: 465, text: "right shoulder button", mapping_name: "rightshoulder" },
        { x: 977, y: 503, text: "right trigger", mapping_name: "righttrigger" },
        { x: 318, y: 365, text: "D-pad up", mapping_name: "dpup" },
        { x: 360, y: 322, text: "D-pad right", mapping_name: "dpright" },
        { x: 318, y: 280, text: "D-pad down", mapping_name: "dpdown" },
        { x: 275, y: 322, text: "D-pad left", mapping_name: "dpleft" },
        { x: 570, y: 402, text: "select/back button", mapping_name: "back" },
        { x: 619, y: 448, text: "guide/home button", mapping_name: "guide" },
        { x: 669, y: 402, text: "start button", mapping_name: "start" }
      ].freeze
    end
  end
end
