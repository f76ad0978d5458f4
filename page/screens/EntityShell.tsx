import { useEffect, useRef, useState } from 'react';

const REPLY = "I'm here. Wiring up my brain next — soon you'll just talk to me.";

export default function EntityShell() {
  const [text, setText] = useState('');
  const [reply, setReply] = useState('');
  const [thinking, setThinking] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const send = () => {
    if (text.trim() === '') return;
    setText('');
    setReply('…');
    setThinking(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      setThinking(false);
      setReply(REPLY);
    }, 350);
  };
  return (
    <div className="entity">
      <div className={'entity-orb' + (thinking ? ' entity-orb-thinking' : '')} />
      <p className="entity-reply font-serif italic">{reply}</p>
      <div className="entity-bar">
        <input
          className="entity-input"
          placeholder="talk to your wallet…"
          aria-label="message"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') send();
          }}
        />
        <button type="button" className="btn btn-primary" onClick={send}>
          Send
        </button>
      </div>
    </div>
  );
}
